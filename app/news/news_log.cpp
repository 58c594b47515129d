/*
 * Defines the logging category that the news code writes to.
 */
#include "news/news_log.h"

namespace tarvo::news {
Q_LOGGING_CATEGORY(lcNews, "tarvo.news")
} // namespace tarvo::news
