#pragma once

namespace orva {

// One visitor from several lambdas, one per alternative of a variant:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace orva
