#!/usr/bin/perl
# Lists one tag of a dBASE index (.ndx, or a tag of an .mdx) as
# XBase::Index reads it: one line per entry, the key, a blank, the record
# number. The key is the number XBase::Index decodes for a numeric or date
# .ndx, else its bytes in hex. Usage: dbase_dump.pl FILE [TAG]
# Exit status 3 when XBase::Index is missing.
use strict;
use warnings;
eval { require XBase::Index; 1 } or exit 3;
my ($file, $tag) = @ARGV;
my %options;
$options{tag} = $tag if $file =~ /\.mdx$/i;
my $index = XBase::Index->new($file, %options) or die XBase::Index->errstr;
$index->prepare_select;
my $numeric = $file !~ /\.mdx$/i && $index->{'key_type'};
while (my ($key, $recno) = $index->fetch) {
  print $numeric ? sprintf("%.17g", $key) : unpack("H*", $key), " $recno\n";
}
