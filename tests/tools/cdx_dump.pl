#!/usr/bin/perl
# Lists one tag of a FoxPro index (.cdx, compact or standard .idx) as
# XBase::Index reads it: one line per entry, the key's bytes in hex, a
# blank, the record number. Usage: cdx_dump.pl FILE TAG char|num
# (TAG is ignored for an .idx). Exit status 3 when XBase::Index is missing.
use strict;
use warnings;
eval { require XBase::Index; 1 } or exit 3;
my ($file, $tag, $type) = @ARGV;
my %options = (type => $type);
$options{tag} = $tag if $file =~ /\.cdx$/i;
my $index = XBase::Index->new($file, %options) or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
  print unpack("H*", $key), " $recno\n";
}
