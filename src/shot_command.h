// What the command line's single shot and its series share: the screen
// reached as the session offers, each path printed, a failure said.
#pragma once

#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/linux/capture/display.h"

// The display chosen for this session and selected for the shots, the
// desktop told Kaplo's id; null, said on stderr, where there is none.
std::shared_ptr<platform::Display> DisplayForShots();

// Prints `text` on stdout; false, said on stderr, when it does not get
// there (a full device, a closed pipe).
bool Print(const std::string& text);

// A failure on stderr: "kaplo: " and the message as the report shows it,
// then its detail, if any, on the lines below.
void SayFailure(const platform::Exception& failure);
