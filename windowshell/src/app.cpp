// stub: replaced by the window shell
