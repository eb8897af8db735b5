a2enconf kavrel
apachectl configtest
service apache2 start
service apache2 reload
