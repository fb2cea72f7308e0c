# The maker's texts shown in the banner and the about box. They are build
# settings so that a distributor can put their own notice in; the defaults
# name nobody. Widths matter: the screens are laid out for exactly these.
set(KUVO2_NOTICE_PREFIX "(c) 1998 " CACHE STRING "Notice prefix, 9 characters ending with '1998 '")
set(KUVO2_OWNER_NAME    " KUVO2 developers" CACHE STRING "Owner name, 17 characters")
set(KUVO2_PRODUCT_TAG   " KUVO/2 DBF v" CACHE STRING "Product tag shown before the version, 13 characters")
set(KUVO2_ADDRESS_1     "   Example Street, 1    " CACHE STRING "Address line 1, 24 characters")
set(KUVO2_ADDRESS_2     "    00000 Example Town  " CACHE STRING "Address line 2, 24 characters")
set(KUVO2_ADDRESS_3     "        Nowhere         " CACHE STRING "Address line 3, 24 characters")
set(KUVO2_CONTACT       "e-mail: kuvo2@example.org    " CACHE STRING "Contact line, 29 characters")
