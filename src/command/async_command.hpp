// Commands whose handler completes later without holding a thread: the handler is a coroutine that
// suspends wherever it waits on a peer (a browser, a child, a socket), each wait with its deadline
// (platform/await.hpp).
//
//   boost::asio::awaitable<std::expected<T, std::string>> iterate_eval(Call&, std::string expression);
//   async_command("iterate_eval", Runs::Task, {"expression"}, &iterate_eval, "iterate")
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "command/command.hpp"

namespace tavlo::cmd {

// A command whose handler is a coroutine: it suspends, without holding its thread, wherever it waits on a
// peer (a browser, a child, a socket).
template <class R, class... A>
boost::asio::awaitable<shell::Reply> run_async_handler(
    std::string_view name, std::array<std::string_view, sizeof...(A)> keys,
    boost::asio::awaitable<std::expected<R, std::string>> (*fn)(Call&, A...), Call call) {
  auto args = read_args<A...>(call, name, keys);
  if (!args) co_return shell::Reply::fail(std::move(args.error()));
  auto task = std::apply([&](auto&... slot) { return fn(call, std::move(*slot)...); }, *args);
  auto result = co_await std::move(task);
  co_return to_reply(std::move(result));
}

// `runs`: Runs::Task (a coroutine on the runtime) or Runs::Main (on the main loop: it holds the loop only
// between its waits). A coroutine needs no pool thread: Runs::TaskPool runs it on the runtime as Runs::Task.
template <class R, class... A>
CommandEntry async_command(std::string_view name, Runs runs, std::array<std::string_view, sizeof...(A)> keys,
                           boost::asio::awaitable<std::expected<R, std::string>> (*fn)(Call&, A...),
                           std::string_view module = {}) {
  CommandEntry e;
  e.name = name;
  e.runs = runs;
  e.keys.assign(keys.begin(), keys.end());
  e.module = module;
  (e.types.push_back(ArgTypeName<std::decay_t<A>>::get()), ...);
  e.reply = ArgTypeName<R>::get();
  e.invoke_async = [name, keys, fn](Call call) { return run_async_handler<R, A...>(name, keys, fn, call); };
  return e;
}

}  // namespace tavlo::cmd
