// The order of the port list, the same on every platform: by the number a
// port's name ends with, names without one after those, then by name.
#include "channels/moxaport.h"

#include <algorithm>

namespace comprt {

int64_t PortNumber(const std::string& name)
{
    size_t begin = name.size();
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
        --begin;
    if (begin == name.size())
        return -1;
    // Long digit runs are compared by their last 18 digits.
    if (name.size() - begin > 18)
        begin = name.size() - 18;
    return std::stoll(name.substr(begin));
}

void SortPortList(std::vector<ComPortDescription>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const ComPortDescription& a, const ComPortDescription& b) {
        const int64_t na = PortNumber(a.Name);
        const int64_t nb = PortNumber(b.Name);
        if ((na < 0) != (nb < 0))
            return na >= 0;
        if (na != nb)
            return na < nb;
        return a.Name < b.Name;
    });
}

} // namespace comprt
