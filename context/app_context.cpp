// stub: replaced by the built-in context
