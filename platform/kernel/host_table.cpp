// The table of host services in use: this host's own (DefaultHostServices,
// in the host's host_services.cpp) until a test build installs one of its own.
// Both are plain data, set before any constructor runs, so a table installed
// before main (platform/testing) is never overwritten.
#include "platform/kernel/host_table.h"

#include "platform/host_services.h"

namespace plat {
namespace {

HostServices installed = {};
bool replaced = false;

}  // namespace

bool AlwaysAllowed() {
  return true;
}

bool AlwaysFound(const char*) {
  return true;
}

void Unobserved(const char*, HINSTANCE) {}

bool TaskStartsAlways(bool) {
  return true;
}

const HostServices& Host() {
  return replaced ? installed : DefaultHostServices();
}

void SetHostServices(const HostServices* services) {
  replaced = services != nullptr;
  if (replaced) installed = *services;
}

}  // namespace plat
