#include "features/finance_documents/finance_documents_page.h"
