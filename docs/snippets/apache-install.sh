apt-get install apache2
a2enmod cgid
