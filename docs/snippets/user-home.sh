echo /home/ada/site >> /etc/kavrel/accepted_homes
install -d -o www-data -g www-data /home/ada/site/dormast/log
chmod 711 /home/ada
kavrel-check --home /home/ada/site --as www-data
