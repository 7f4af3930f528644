// stub: replaced by the URL parser
