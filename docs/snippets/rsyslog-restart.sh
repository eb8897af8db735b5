kill "$(cat /run/rsyslogd.pid)"
while [ -e /run/rsyslogd.pid ]; do sleep 0.1; done
rsyslogd
