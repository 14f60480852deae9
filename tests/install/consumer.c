/* A daemon's view of the installed base layer: plain C against the installed
 * headers, linking herald (and through it grapnel) and streamkit. */
#include <stdio.h>
#include <string.h>

#include "herald.h"
#include "streamkit.h"

int main(void) {
    char encoded[16] = "";
    base64_state *state = base64_start_len(0);
    if (state == NULL) return 1;
    base64_encode_chunk(encoded, (const unsigned char *)"abc", 3, state);
    base64_encode_end(encoded + strlen(encoded), state);
    encoded[strcspn(encoded, "\r\n")] = '\0';
    event_msgq_init_queue();
    /* grapnel is herald's, reached through herald's package and pkg-config file */
    printf("queue %d hooks %d base64 %s\n", event_get_max_msgs(), platform_hooks_initialized(),
           encoded);
    return 0;
}
