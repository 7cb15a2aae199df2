#include <cstdio>

// The crawler service (service shell, pipes, crawl and upload) is not built yet. Until it
// is, the daemon refuses to start rather than run as if it served anything.
int main() {
    std::fprintf(stderr, "kessaro_crawler: the crawler service is not available in this build\n");
    return 1;
}
