// The C library's calls as the default descriptor operations.
#include "sysio.h"

#include <sys/socket.h>
#include <unistd.h>

extern "C" {
struct sysio_ops sysio_ops = {::write, ::send};
}
