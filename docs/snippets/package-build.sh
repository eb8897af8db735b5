apt-get install cmake ninja-build g++ zlib1g-dev dpkg-dev file
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/usr -DKAVREL_TESTS=OFF
cmake --build build/release --target package
apt-get install ./build/release/kavrel_0.1-ab-1_amd64.deb
