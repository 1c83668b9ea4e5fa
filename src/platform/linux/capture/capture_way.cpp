/*
 * Translates between the capture ways and their text names. The lookup by name compares against
 * the names the other function gives, so each spelling stands in one place.
 */
#include "platform/linux/capture/capture_way.h"

namespace platform {

const char* CaptureWayName(CaptureWay way) {
  switch (way) {
    case CaptureWay::kX11:
      return "x11";
    case CaptureWay::kScreencopy:
      return "screencopy";
    case CaptureWay::kPortal:
      return "portal";
    case CaptureWay::kScreencast:
      return "screencast";
    case CaptureWay::kCastOrPortal:
      return "screencast-or-portal";
  }
  return "?";
}

bool CaptureWayNamed(const std::string& name, CaptureWay* way) {
  // kCastOrPortal is left out, so "screencast-or-portal" gives false and leaves *way as it was.
  for (const CaptureWay named :
       {CaptureWay::kX11, CaptureWay::kScreencopy, CaptureWay::kPortal, CaptureWay::kScreencast}) {
    if (name == CaptureWayName(named)) {
      *way = named;
      return true;
    }
  }
  return false;
}

}  // namespace platform
