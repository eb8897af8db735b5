cp -a /srv/shop-next/pages/welcome.html /srv/shop/pages/welcome.html.next
mv -T /srv/shop/pages/welcome.html.next /srv/shop/pages/welcome.html
rm -r /srv/shop-next
