// SHA-256 of a byte string, as lower-case hex: what the deployment tests
// compare with the digest the install command records for the detection.
#pragma once

#include <string>

std::string Sha256Hex(const std::string& bytes);
