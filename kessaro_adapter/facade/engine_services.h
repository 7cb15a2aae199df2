#pragma once

#include <memory>

namespace KessaroAdapted {

// One share of the library's engine application, which has the real restore engines
// (copy to a folder, deletion from the backup) and the online factory maker (the partner's
// factory, the own service's under provider 2). An application the shares made ends with
// the last share: not at the end of the process, when the statics it uses may be gone.
class EngineServices {
public:
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;
    ~EngineServices();

private:
    friend std::shared_ptr<EngineServices> shareEngineServices();
    EngineServices() = default;
};

// Makes the application when there is none, installs the services in it and gives a share.
std::shared_ptr<EngineServices> shareEngineServices();

} // namespace KessaroAdapted
