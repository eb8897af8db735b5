apt-get install lighttpd
