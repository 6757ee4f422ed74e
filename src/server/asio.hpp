#pragma once
// The parts of standalone Asio that the server uses, in one header: the few translation units
// that include it share it as a precompiled header, so Asio's templates are parsed once a build.

// Asio 1.22 uses std::nested_exception and std::terminate without including <exception>;
// newer C++ libraries no longer bring it in through other headers.
#include <exception>

// Asio 1.22 finds clang's coroutines only through <experimental/coroutine>, which newer libc++
// releases dropped; the standard <coroutine> serves.
#if !defined(ASIO_HAS_CO_AWAIT) && defined(__cpp_impl_coroutine) && __has_include(<coroutine>)
#define ASIO_HAS_CO_AWAIT 1
#endif

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

// as_tuple left Asio's experimental namespace in 1.24; Debian 12 ships 1.22.
#if __has_include(<asio/as_tuple.hpp>)
#include <asio/as_tuple.hpp>
#else
#include <asio/experimental/as_tuple.hpp>
namespace asio {
using experimental::as_tuple;
}  // namespace asio
#endif
