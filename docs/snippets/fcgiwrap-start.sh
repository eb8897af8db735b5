install -d -o www-data -g www-data /run/fcgiwrap
setpriv --reuid=www-data --regid=www-data --init-groups \
  fcgiwrap -c 4 -s unix:/run/fcgiwrap/fcgiwrap.socket &
