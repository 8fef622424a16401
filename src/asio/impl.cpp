// Boost.Asio's and Boost.Beast's own functions, compiled here once: every other source includes their
// headers with BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, and so declares
// them instead of compiling them again (about a tenth of a test source's time).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
