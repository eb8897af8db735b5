curl -d 'Home=/home/ada/site&Key=members' http://127.0.0.1/cgi-bin/kavrel
