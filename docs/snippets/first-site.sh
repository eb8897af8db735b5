install -d /srv/shop/dormast/conf /srv/shop/users /srv/shop/pages
install -d -o www-data -g www-data /srv/shop/dormast/log
echo /srv/shop >> /etc/kavrel/accepted_homes
echo 'members /srv/shop/users/members /srv/shop/pages/welcome.html /srv/shop/pages/sorry.html' \
  > /srv/shop/dormast/conf/kavrel.ini
printf '%s\n' 127.0.0.1 localhost > /srv/shop/users/members
echo '<!DOCTYPE html><meta charset="utf-8"><p>Welcome, member.</p>' > /srv/shop/pages/welcome.html
echo '<!DOCTYPE html><meta charset="utf-8"><p>Members only.</p>' > /srv/shop/pages/sorry.html
kavrel-check --home /srv/shop
