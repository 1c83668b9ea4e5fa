// The consent to cast the screen that the desktop remembers: the restore
// token Kaplo keeps in a file of its own, and what the desktop's permission
// store holds under it. xdg-desktop-portal takes the entry out of its store
// as a session asks with the token, and writes it again only where that
// session's Start was answered; so that a session that never got so far
// (called off, PipeWire gone, the portal gone) does not lose the user's
// consent, the entry looked up before is put back.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

#include "platform/linux/desktop/portal_request.h"

namespace platform {

// A token as desktops make them (a UUID): letters, digits and a few marks.
bool LooksLikeToken(const std::string& token);

// Where the restore token is kept: $XDG_STATE_HOME/kaplo, or
// ~/.local/state/kaplo.
std::string RestoreTokenPath();
// The kept token; empty when there is none (or it is not a token).
std::string ReadRestoreToken();
// Keeps `token` in place of the last one, readable by the user alone.
// False when it cannot be kept (the cast goes on; the desktop asks again
// next time).
bool KeepRestoreToken(const std::string& token);
// Forgets the kept restore token, so that the desktop asks again.
void ForgetRestoreToken();

// What the desktop's permission store (org.freedesktop.impl.portal.PermissionStore,
// table "screencast") says of a token.
class RememberedConsent {
 public:
  enum class Known {
    kYes,    // the store holds an entry under the token
    kNo,     // the store says it has none: the desktop no longer knows the consent
    kUntold  // no token, or no store that answers: nothing to go by
  };

  // Looks `token` up on `bus`, which must outlive this.
  RememberedConsent(sd_bus* bus, const std::string& token);
  Known State() const { return state_; }
  // Writes the entry looked up back into the store, where the desktop's
  // portal took it away for a session that was never answered; nothing
  // where there was none.
  void PutBack() const;

 private:
  sd_bus* bus_;
  std::string token_;
  Known state_ = Known::kUntold;
  BusMessage entry_;  // the store's answer: (a{sas} permissions, v data)
};

}  // namespace platform
