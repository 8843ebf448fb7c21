// What a call under test ends with, as one text a table of cases can hold:
// the sentence of the error kind the test is about, a fixed text when the
// call returns, "other error" for any other exception. Header only; used on
// the test's own thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace quarrowind::testing {

template <class Error, class Call>
std::string sentence_of(Call&& call, std::string_view when_returned = "") {
  try {
    std::forward<Call>(call)();
    return std::string(when_returned);
  } catch (const Error& error) {
    return error.what();
  } catch (const std::exception&) {
    return "other error";
  }
}

}  // namespace quarrowind::testing
