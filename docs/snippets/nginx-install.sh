apt-get install nginx fcgiwrap
