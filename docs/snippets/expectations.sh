cat > /srv/shop-expectations <<'END'
# Who must be let in and who must not: grant or deny, the key, the client.
grant members 127.0.0.1
grant members localhost
deny members 192.0.2.7
deny members 10.0.0.1
END
kavrel-check expect /srv/shop-expectations --home /srv/shop --map /srv/shop=/srv/shop-next
