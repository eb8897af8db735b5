install -d -o www-data -g www-data /run/fcgiwrap
setsid sh -c 'echo $$ > /run/fcgiwrap.pid
  exec setpriv --reuid=www-data --regid=www-data --init-groups \
    fcgiwrap -c 4 -s unix:/run/fcgiwrap/fcgiwrap.socket' < /dev/null > /dev/null 2>&1 &
