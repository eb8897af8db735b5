curl -d 'Home=/srv/shop&Key=members' http://127.0.0.1/cgi-bin/kavrel
cat /srv/shop/dormast/log/kavrel.log
