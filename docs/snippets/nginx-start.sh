nginx -t
service nginx start
old=$(grep -ls "^PPid:[[:space:]]*$(cat /run/nginx.pid)\$" /proc/[0-9]*/status) || true
service nginx reload
for worker in $old; do while [ -e "$worker" ]; do sleep 0.1; done; done
