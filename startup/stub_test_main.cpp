// The entry point of the stub's test build: the test table of host services
// and the DOS faults the environment names, then the task as the shipped stub
// runs it.
#include "platform/testing/dos_faults.h"
#include "platform/testing/test_host.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  plat::InstallTestHost();
  plat::ApplyDosFaultsFromEnvironment();
  return StartTask(argc, argv);
}
