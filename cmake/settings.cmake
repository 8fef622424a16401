# Build settings: the hosts, identifiers and keys that the application carries built in.
set(TAVLO_PRODUCT_DOMAIN "tavlo.studio" CACHE STRING "the product's domain")
set(TAVLO_IDENTIFIER "studio.tavlo" CACHE STRING "application identifier (reverse-domain form)")
set(TAVLO_PUBLISHER "Tavlo Studio" CACHE STRING "the maker's publisher string")
set(TAVLO_API_HOST "api.tavlo.studio" CACHE STRING "the API server's host")
set(TAVLO_PHONE_APP_URL "https://tavlo.studio/app" CACHE STRING
    "address in the phone apps' QR code: it sends each phone to its own store")
# The scheme of the sign-in's redirect, which the application handles as a deep link (the web shop's
# numeric id between "shop." and ".app"): in the manifest and in the installed desktop entry.
set(TAVLO_DEEP_LINK_SCHEME "shop.484202766105.app" CACHE STRING "the deep-link scheme")
set(TAVLO_RELEASE_URL "https://releases.tavlo.studio" CACHE STRING "the release server's address")
set(TAVLO_UPDATER_PUBKEY_FILE "${CMAKE_SOURCE_DIR}/tools/updater-key.pub" CACHE FILEPATH
    "minisign public key that checks update and engine packages")
set(TAVLO_FONTS_CSS_HOST "fonts.googleapis.com" CACHE STRING "stylesheet host of the brand fonts")
set(TAVLO_FONTS_FILE_HOST "fonts.gstatic.com" CACHE STRING "font-file host of the brand fonts")
file(READ "${TAVLO_UPDATER_PUBKEY_FILE}" _tavlo_pub)
string(STRIP "${_tavlo_pub}" _tavlo_pub)
execute_process(COMMAND base64 -w0 "${TAVLO_UPDATER_PUBKEY_FILE}" OUTPUT_VARIABLE TAVLO_UPDATER_PUBKEY
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${CMAKE_SOURCE_DIR}/src/shell/build_settings.hpp.in ${CMAKE_BINARY_DIR}/generated/shell/build_settings.hpp @ONLY)
