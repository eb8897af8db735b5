sudo install -d /srv/shop/dormast/conf /srv/shop/users /srv/shop/pages
sudo install -d -o www-data -g www-data /srv/shop/dormast/log
echo /srv/shop | sudo tee -a /etc/kavrel/accepted_homes
echo 'members /srv/shop/users/members /srv/shop/pages/welcome.html /srv/shop/pages/sorry.html' |
  sudo tee /srv/shop/dormast/conf/kavrel.ini
echo 127.0.0.1 | sudo tee /srv/shop/users/members
echo '<!DOCTYPE html><meta charset="utf-8"><p>Welcome, member.</p>' |
  sudo tee /srv/shop/pages/welcome.html
echo '<!DOCTYPE html><meta charset="utf-8"><p>Members only.</p>' |
  sudo tee /srv/shop/pages/sorry.html
kavrel-check --home /srv/shop
