// The one translation unit that compiles Boost.Asio, its TLS layer and
// Boost.Beast; every other file includes only their declarations.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
