#include "viewlog/RunSummary.h"

#include "log/LogFormat.h"

QList<int> RunSummary::channelsInUse() const
{
    QList<int> channels;
    for (int c = 0; c < LogFormat::kChannels; ++c)
        if (c >= ranges.size() || ranges[c] != QLatin1String(LogFormat::kNotUsed))
            channels << c;
    return channels;
}
