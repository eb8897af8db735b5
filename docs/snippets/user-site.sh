mkdir -p ~/site/dormast/conf ~/site/users ~/site/pages
echo "members $HOME/site/users/members $HOME/site/pages/welcome.html $HOME/site/pages/sorry.html" \
  > ~/site/dormast/conf/kavrel.ini
printf '%s\n' 127.0.0.1 localhost > ~/site/users/members
echo '<!DOCTYPE html><meta charset="utf-8"><p>Welcome to the lab.</p>' > ~/site/pages/welcome.html
echo '<!DOCTYPE html><meta charset="utf-8"><p>The lab only.</p>' > ~/site/pages/sorry.html
