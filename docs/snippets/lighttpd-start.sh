lighty-enable-mod kavrel
lighttpd -tt -f /etc/lighttpd/lighttpd.conf
service lighttpd start
service lighttpd force-reload
