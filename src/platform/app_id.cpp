/*
 * Keeps one string for the whole process, created empty on first use.
 */
#include "platform/app_id.h"

namespace platform {

namespace {
std::string& Id() {
  static std::string id;
  return id;
}
}  // namespace

void SetAppId(const std::string& id) { Id() = id; }
const std::string& AppId() { return Id(); }

}  // namespace platform
