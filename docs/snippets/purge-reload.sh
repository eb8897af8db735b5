service apache2 reload
service lighttpd force-reload
