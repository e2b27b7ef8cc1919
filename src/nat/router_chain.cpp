#include "nat/router_chain.h"

#include <algorithm>

#include "values/ipv4_class.h"

namespace orva::RouterChain {
namespace {

bool isOnThisComputer(const std::vector<std::uint8_t>& numbers) {
  const bool loopback = numbers[0] == 127;
  const bool linkLocal = numbers[0] == 169 && numbers[1] == 254;
  return loopback || linkLocal;
}

bool admissible(const std::string& candidate, std::string_view wan,
                const std::vector<std::string>& exclude, const std::vector<std::string>& listed) {
  if (ipv4Class(candidate) != IPv4Class::privateAddress) return false;
  if (isOnThisComputer(ipv4Numbers(candidate))) return false;
  if (candidate == wan) return false;
  const auto contains = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), candidate) != list.end();
  };
  return !contains(exclude) && !contains(listed);
}

std::string dotted(int a, int b, int c, int d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

}  // namespace

std::vector<std::string> candidates(std::string_view wan, const std::optional<std::string>& hop,
                                    const std::vector<std::string>& exclude) {
  std::vector<std::string> listed;
  const auto offer = [&](const std::string& candidate) {
    if (admissible(candidate, wan, exclude, listed)) listed.push_back(candidate);
  };
  if (hop) offer(*hop);
  const auto numbers = ipv4Numbers(wan);
  if (numbers.size() != 4) return listed;
  const int a = numbers[0];
  const int b = numbers[1];
  const int c = numbers[2];
  offer(dotted(a, b, c, 1));
  offer(dotted(a, b, c, 254));
  if (a == 10 || a == 172) offer(dotted(a, b, 0, 1));
  return listed;
}

}  // namespace orva::RouterChain
