#pragma once
// Reference values from the openssl command-line tool, not from the gateway's code.
#include <string>
#include <string_view>

std::string OpensslBase64(std::string_view bytes);
std::string OpensslMd5Base64(std::string_view bytes);
