/* Prints a TCP port on 127.0.0.1 that is free at this moment. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

/* Binds a loopback socket with the port left zero, so the kernel picks one, which getsockname then
   reads back. */
int main(void) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(fd, (struct sockaddr*)&address, &size) != 0) {
    perror("free_port");
    return 1;
  }
  /* The port is in network byte order: unconverted, 8080 would print as 36895 on a little-endian
     machine. */
  printf("%d\n", ntohs(address.sin_port));
  close(fd);
  return 0;
}
