nginx -t
service nginx start
service nginx reload
