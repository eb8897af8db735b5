kill -TERM -- -"$(cat /run/fcgiwrap.pid)"
rm -f /run/fcgiwrap.pid /run/fcgiwrap/fcgiwrap.socket
