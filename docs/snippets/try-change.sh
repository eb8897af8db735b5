cp -a /srv/shop /srv/shop-next
echo '<!DOCTYPE html><meta charset="utf-8"><p>Welcome back, member.</p>' \
  > /srv/shop-next/pages/welcome.html
kavrel-check replay --home /srv/shop --map /srv/shop=/srv/shop-next
