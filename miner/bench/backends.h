// Where the benchmark's engines mine: a local pool or a local HTTPS API
// server, whose work no hash ever solves, so the workers hash without pause.
#pragma once

#include "store/mining_target.h"

#include <memory>
#include <string>

namespace tamsel::bench {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string address() const = 0;
    virtual mining::MiningTarget target() const = 0;
    virtual std::string poolUrl() const { return {}; }
    virtual std::string apiBase() const { return {}; }
};

std::unique_ptr<Backend> makePoolBackend();
std::unique_ptr<Backend> makeServerBackend();

} // namespace tamsel::bench
