// The error stop and the break: how every failure and every interruption ends a program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/failure.hh"

namespace keldra {

struct ErrorStop {
  // The program's name in eight characters: "TARNWICK" or "BRISOLA ".
  std::string_view program;
  // Gives the console back as the picker's normal end does; the runner has nothing to give back.
  std::function<void()> give_back_console;
  // Where the report goes; when left empty, standard output, or standard error for what
  // standard output refuses.
  std::function<void(std::string_view)> write_report = {};
  // Brings the screen up to date before the error stop writes at its cursor (the picker's
  // display); given the whole report as it will be written, its key wait's lines included.
  std::function<void(std::string_view report)> before_report = {};
};

// The bytes the error stop writes for a failure, from the first CR LF to the last.
std::string error_stop_text(std::string_view program, const Failure& failure);

// Runs a program's body and ends it: normally, through the error stop, or after
// a break. Returns the exit status, which is always 0.
int run_program(ErrorStop& stop, const std::function<void()>& body);

// Throws Interrupted when a break or a request to end arrived; the safe points
// of the programs call this.
void check_break();

// True once a break or a request to end has arrived and not yet been taken.
bool break_pending();

}  // namespace keldra
